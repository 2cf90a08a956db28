#pragma once
// Suspends the AF list grid's repainting and the list's notifications for a
// scan of the list; the grid repaints once at the end, however it ends.
#include "data/DataSet.h"
#include "data/controls/DBGrid.h"

namespace Cli_ger11401 {

class ListScan {
public:
    ListScan(data::TDBGrid& grid, data::TDataSet& list) : grid_(grid), list_(list) {
        grid_.BeginUpdate();
        list_.DisableControls();
    }
    ~ListScan() {
        list_.EnableControls();
        grid_.EndUpdate();
    }
    ListScan(const ListScan&) = delete;
    ListScan& operator=(const ListScan&) = delete;

private:
    data::TDBGrid& grid_;
    data::TDataSet& list_;
};

// The tick marks of the list.
inline constexpr const char* kTicked = "C";
inline constexpr const char* kUnticked = "U";

}  // namespace Cli_ger11401
