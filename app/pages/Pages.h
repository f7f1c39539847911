#pragma once
// One builder per page: each creates its page (objectName tsXxx) with every
// control at its 1024 x 768 design place. Handlers are wired by the window.
class QWidget;

QWidget *BuildAutoPage(QWidget *parent);      // tsAuto
QWidget *BuildManualPage(QWidget *parent);    // tsManual
QWidget *BuildTestPage(QWidget *parent);      // tsTest
QWidget *BuildAnalysePage(QWidget *parent);   // tsAnalyse
QWidget *BuildStandardPage(QWidget *parent);  // tsStandard
QWidget *BuildWeightPage(QWidget *parent);    // tsWeight
QWidget *BuildSettingPage(QWidget *parent);   // tsSetting
QWidget *BuildSystemPage(QWidget *parent);    // tsSystem
QWidget *BuildMaintainPage(QWidget *parent);  // tsMaintain
QWidget *BuildInterceptPage(QWidget *parent); // tsIntercept

// The company caption of the footer (an installation value of the build).
const char *CompanyCaption();
