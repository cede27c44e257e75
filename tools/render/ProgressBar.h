#pragma once

#include <cstdio>

/** A one-line progress bar on standard error, drawn only when standard error is a terminal (so
    logs and pipes stay clean) and only when the shown percentage changes. */
class ProgressBar
{
public:
    explicit ProgressBar (bool wanted);
    ~ProgressBar();

    void Update (double fraction);
    void Finish();

private:
    bool enabled;
    int shownPercent = -1;
};
