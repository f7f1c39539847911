#pragma once
// A page whose controls are made on demand: the program builds the pages out
// of sight after the window's first paint, so start-up builds only the page
// it shows. Until then the page's view methods do nothing, and once built it
// reads what it shows from the records (Refresh): nothing waits meanwhile.
class DeferredPage {
public:
    virtual ~DeferredPage() = default;
    // Makes every control at its design place and wires the page's keys; once.
    virtual void Build() = 0;
    virtual bool Built() const = 0;
    // Shows anew what the page shows from the records and workflows (the
    // state of an operation in progress stays); nothing while not built.
    virtual void Refresh() = 0;
};
