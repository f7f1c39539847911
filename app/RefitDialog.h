#pragma once
// The refit a lab check proposes, shown beside today's curve of the grain
// with R², the residuals and the monotonic check before anything is saved.
// Opened through the modal seam.
#include "LabApply.h"

#include <QList>
#include <QString>
#include <array>

class QWidget;

struct RefitReview {
    QString grainName;
    int cod = 0;
    std::array<QString, 5> today; // the stored coefficients
    QString todayIntercept;
    LabRefit refit;
    QList<LabPair> pairs; // the counted pairs the refit followed
};

// True when the operator applies the refit; nothing is saved here.
bool ReviewRefit(QWidget *parent, const RefitReview &review);
