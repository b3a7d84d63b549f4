#pragma once
// qcustomplot.h written with Qt's lower-case keywords, which this project turns off (one would
// clash with the signals layer's namespace): they are defined only while the header is read.
#include <QtGlobal>

#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#include <qcustomplot.h>
#undef signals
#undef slots
#undef emit
#undef foreach
