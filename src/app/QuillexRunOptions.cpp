#include "app/QuillexRunOptions.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <csignal>

namespace quillex::app {

namespace {

int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the byte.
    [[maybe_unused]] const auto written = ::write(gSignalPipe[0], &byte, 1);
}

}  // namespace

QuillexRunOptions parseRunOptions(const QStringList& arguments) {
    QuillexRunOptions options;
    static const QRegularExpression identifier(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+$"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--startup-probe")) {
            options.startupProbe = true;
        } else if (argument.startsWith(QLatin1String("--smoke-test="))) {
            const QString path = argument.mid(13);
            if (path.isEmpty()) options.error = "--smoke-test needs a file: --smoke-test=<png>";
            options.smokeTestPng = path;
        } else if (argument.startsWith(QLatin1String("--application-id="))) {
            const QString id = argument.mid(17);
            // It names the keyring item of the vault: a reverse-DNS name, nothing else.
            if (!identifier.match(id).hasMatch())
                options.error = "--application-id takes a reverse-DNS name such as org.example.App";
            options.applicationId = id.toStdString();
        }
    }
    return options;
}

void quitOnTerminationSignals() {
    if (gSignalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
    auto* notifier =
        new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(gSignalPipe[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace quillex::app
