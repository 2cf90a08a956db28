/*
 * Delivers a click on a grid's cell, title or edit button as one dispatched action. The click is
 * refused when the grid cannot take input; otherwise the grid gets the focus first and its own
 * click method runs last.
 */
#include "data/controls/GridInput.h"

#include "tk/Forms.h"

namespace data {

namespace {

bool TakesInput(TDBGrid& grid) {
    if (!grid.Showing() || !grid.EnabledInChain()) return false;
    const tk::TForm* form = grid.ParentForm();
    const tk::TForm* modal = tk::Screen().ActiveModal();
    return form && form->Visible() && (!modal || modal == form);
}

// Runs action as one user action once the grid has the focus.
bool Act(TDBGrid& grid, const std::function<void()>& action) {
    if (!TakesInput(grid)) return false;
    tk::Application().Dispatch([&] {
        const auto alive = grid.Alive();
        if (grid.CanFocus()) {
            tk::TForm* form = grid.ParentForm();
            form->FocusControl(&grid);
            // Handlers run by the focus change may destroy the grid or keep the focus elsewhere,
            // so both are checked before action touches the grid.
            if (alive.expired() || form->ActiveControl() != &grid) return;
        }
        action();
    });
    // True means dispatched, even when the focus change stopped the action.
    return true;
}

}  // namespace

bool ClickCell(TDBGrid& grid, int row, int column) {
    return Act(grid, [&grid, row, column] { grid.CellClick(row, column); });
}

bool ClickTitle(TDBGrid& grid, int column) {
    return Act(grid, [&grid, column] { grid.TitleClick(column); });
}

bool ClickEditButton(TDBGrid& grid) {
    return Act(grid, [&grid] { grid.EditButtonClick(); });
}

}  // namespace data
