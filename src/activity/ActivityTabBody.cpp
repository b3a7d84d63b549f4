// Holds the moc output of the tab body's signals.
#include "activity/ActivityTabBody.h"
