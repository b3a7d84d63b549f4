/*
 * Turns the argument list into options by exact or prefix match. A rejected value is still stored
 * next to its message, so error has to be looked at before the other fields, and a later error
 * replaces an earlier one.
 */
#include "app/QuillexRunOptions.h"

#include <QRegularExpression>

namespace quillex::app {

QuillexRunOptions parseRunOptions(const QStringList& arguments) {
    QuillexRunOptions options;
    // At least one dot is required: org.example.App matches, App alone does not. Static, so the
    // pattern is built once.
    static const QRegularExpression identifier(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z_][A-Za-z0-9_-]*)+$"));
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--startup-probe")) {
            options.startupProbe = true;
        } else if (argument.startsWith(QLatin1String("--smoke-test="))) {
            // 13 is the length of the prefix, as 17 is below; a renamed option needs its number
            // changed too.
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

}  // namespace quillex::app
