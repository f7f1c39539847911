#pragma once
// A page whose controls are made on demand: the program builds the pages out
// of sight after the window's first paint, so start-up builds only the page
// it shows.
class DeferredPage {
public:
    virtual ~DeferredPage() = default;
    // Makes every control at its design place; called once.
    virtual void Build() = 0;
};
