#include "LabApply.h"

QString LabReasonText(const LabStats &) { return {}; }

std::optional<LabRefit> RefitFromPairs(ActuatorLib &, const QList<LabPair> &) { return std::nullopt; }

LabApplied ApplyLabIntercept(int, double, const QString &) { return {}; }

LabApplied ApplyLabRefit(int, const LabRefit &, const QString &) { return {}; }
