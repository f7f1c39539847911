#pragma once
// A second line beside a page's own status line: a hint for the operator,
// shown as a warning when it warns.
#include <QString>

struct InsightLine {
    QString text;
    bool warning = false;
    bool operator==(const InsightLine &) const = default;
};
