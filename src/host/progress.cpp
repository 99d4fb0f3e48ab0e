/*
 * Turns a count of finished rounds into a whole percentage and redraws the line only when that
 * changes, so frequent updates cost little output.
 */
#include "host/progress.hpp"

#include <cstdio>

#include "host/host.hpp"

namespace varkel::host {

namespace {

constexpr unsigned bar_width = 50;

}  // namespace

ProgressBar::ProgressBar(std::size_t total) : total_(total) {}

void ProgressBar::update(std::size_t done)
{
    const std::size_t clamped = done < total_ ? done : total_;
    // An empty job counts as complete, which also avoids dividing by zero; 1 round of 3 gives 33.
    const unsigned percent = total_ == 0 ? 100u : static_cast<unsigned>(clamped * 100 / total_);
    if (static_cast<int>(percent) != shown_) draw(percent);
}

void ProgressBar::finish()
{
    update(total_);
    print("\n");
    flush();
}

void ProgressBar::draw(unsigned percent)
{
    shown_ = static_cast<int>(percent);
    const unsigned filled = percent * bar_width / 100;
    // The frame takes 55 characters, leaving 11 for the percentage and the terminator.
    char text[bar_width + 16];
    std::size_t k = 0;
    text[k++] = '\r';
    text[k++] = ' ';
    text[k++] = ' ';
    text[k++] = '|';
    for (unsigned j = 0; j < bar_width; ++j) text[k++] = j < filled ? '=' : ' ';
    text[k++] = '|';
    std::snprintf(text + k, sizeof text - k, "%3u%%", percent);
    print(text);
    flush();
}

}  // namespace varkel::host
