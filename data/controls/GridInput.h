#pragma once
// User input on a grid, delivered like the toolkit's input entry points
// (tk/Input.h): each is one user action through TApplication::Dispatch, and
// a click first moves the focus to the grid (a vetoing exit handler
// elsewhere keeps the click from happening). Each returns false when the
// grid cannot take input (not showing, disabled, under a modal form).
#include <string>

#include "data/controls/DBGrid.h"

namespace data {

// A click on the data cell of view row `row` and column `column`.
bool ClickCell(TDBGrid& grid, int row, int column);
bool ClickTitle(TDBGrid& grid, int column);
// A click on the button of the selected cell.
bool ClickEditButton(TDBGrid& grid);

}  // namespace data
