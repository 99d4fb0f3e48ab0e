// A progress bar drawn through the host, as R's txtProgressBar(style = 3)
// draws one: a bar of '=' and the percentage, redrawn in place after a
// carriage return, and a newline when the work is done.
#pragma once

#include <cstddef>

namespace varkel::host {

class ProgressBar {
public:
    // A bar for `total` rounds of work, nothing drawn yet.
    explicit ProgressBar(std::size_t total);

    // Rounds 0 … total done: redraws the bar when its percentage changes.
    void update(std::size_t done);

    // The bar at 100 % and the newline that ends it.
    void finish();

private:
    void draw(unsigned percent);

    std::size_t total_;
    int shown_ = -1;  // the percentage drawn last; −1 before the first
};

}  // namespace varkel::host
