#pragma once
// A preview to confirm before something is written: a heading, one line per
// change (scrolled under a finger when long), a note and two keys. Frameless
// and fitted to the window on both panel sizes; opened through the modal seam.
#include <QString>
#include <QStringList>

class QWidget;

struct ReviewList {
    QString dialogName; // object names, for tests: frm...
    QString title;      // window title
    QString heading;    // shown on top, in lbl...Title
    QString headingName;
    QStringList lines;
    QString listName;
    QString note; // beside the keys
    QString noteName;
    QString acceptText; // "恢  复"
    QString acceptName;
    QString cancelName;     // the key reads "取  消"
    bool acceptable = true; // false: the accept key is offered disabled
};

// True when the operator pressed the accept key.
bool ConfirmReviewList(QWidget *parent, const ReviewList &review);
