#pragma once
// The screen type of the panel and the window layout that fits it.
class QWidget;

// 0 larger than 1024 x 768, 1 for 1024 x 768, 2 for 1024 x 600, 3 otherwise.
int ScreenTypeOf(int width, int height);

// Type 1: the window 1024 x 768 without border. Type 2: 1024 x 600 without
// border, every page's controls moved up and some shortened so each page fits.
// Other types: nothing changes. Controls are found by objectName in window.
void ApplyScreenLayout(QWidget *window, int type);
