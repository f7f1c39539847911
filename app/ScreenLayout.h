#pragma once
// The screen type of the panel and the window layout that fits it.
class QWidget;

// 0 larger than 1024 x 768, 1 for 1024 x 768, 2 for 1024 x 600, 3 otherwise.
int ScreenTypeOf(int width, int height);

// Type 1: the window 1024 x 768 without border. Type 2: 1024 x 600 without
// border. Other types: nothing changes.
void FitWindow(QWidget *window, int type);
// Type 2: the controls of the two main pages (made before the screen is
// known; found by objectName) moved up so the page fits 1024 x 600; once per
// page. The working pages place theirs as they make them; for them, and for
// other types, nothing changes.
void LayOutControls(QWidget *page, int type);
