#pragma once

// Shows the wait cursor while a remote call blocks the window; restored on
// every path, including when an error passes through.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};
