#pragma once
// The two main pages' builders: each creates its page (objectName tsXxx) with
// every control at its 1024 x 768 design place. The working pages are classes
// of their own (TestPage...), built later (DeferredPage). Handlers are wired
// by the window.
class QWidget;

QWidget *BuildAutoPage(QWidget *parent);   // tsAuto
QWidget *BuildManualPage(QWidget *parent); // tsManual

// The company caption of the footer (an installation value of the build).
const char *CompanyCaption();
