#include "RefitDialog.h"

bool ReviewRefit(QWidget *, const RefitReview &) { return false; }
