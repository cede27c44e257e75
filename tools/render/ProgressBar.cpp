/*
 * Draws a one-line percentage bar on standard error, redrawing the same line with carriage
 * returns. shownPercent is -1 until something is drawn. Update redraws only when the whole
 * percentage changes, and Finish blanks the line only if something was drawn, then turns drawing
 * off for good.
 */
#include "ProgressBar.h"

#include <algorithm>
#include <unistd.h>

ProgressBar::ProgressBar (bool wanted)
    : enabled (wanted && isatty (fileno (stderr)) != 0)
{
}

ProgressBar::~ProgressBar()
{
    Finish();
}

void ProgressBar::Update (double fraction)
{
    if (!enabled)
        return;

    const int percent = static_cast<int> (std::clamp (fraction, 0.0, 1.0) * 100.0);

    if (percent == shownPercent)
        return;

    shownPercent = percent;
    constexpr int width = 40;
    // For example 0.257 becomes 25%, which gives 25 × 40 / 100 = 10 filled cells.
    const int filled = percent * width / 100;
    std::fprintf (stderr, "\rRendering [%.*s%*s] %3d%%", filled, "########################################",
                  width - filled, "", percent);
    std::fflush (stderr);
}

void ProgressBar::Finish()
{
    // The drawn line is 57 characters long, so 60 spaces cover it completely.
    if (enabled && shownPercent >= 0)
        std::fprintf (stderr, "\r%*s\r", 60, "");

    shownPercent = -1;
    enabled = false;
}
