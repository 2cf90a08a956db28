// Throughput of the mask engine and of scripted input through the whole model.
#include <benchmark/benchmark.h>

#include <string>

#include "tk/Toolkit.h"

namespace {

// Types 14 digits one at a time into a blank state built anew for each iteration, so a round does
// not start from a filled mask.
void BM_MaskTypeInscription(benchmark::State& state) {
    const tk::EditMask mask("99.999.999/9999-99;0;_");
    const std::u32string digits = U"12345678000190";
    for (auto _ : state) {
        tk::MaskEditState s{mask.BlankText(), 0, 0};
        for (char32_t c : digits) tk::MaskTypeChar(mask, s, c);
        benchmark::DoNotOptimize(s.text);
    }
    // Counts characters, not rounds: 14 items per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(digits.size()));
}
BENCHMARK(BM_MaskTypeInscription);

// The pasted text already carries the mask's separators, and the round ends with ToText, so both
// directions are timed together.
void BM_MaskPasteAndText(benchmark::State& state) {
    const tk::EditMask mask("99.999.999/9999-99;0;_");
    for (auto _ : state) {
        tk::MaskEditState s{mask.BlankText(), 0, 0};
        tk::MaskPaste(mask, s, U"12.345.678/0001-90");
        benchmark::DoNotOptimize(mask.ToText(s.text));
    }
}
BENCHMARK(BM_MaskPasteAndText);

// The mask is passed as a string, so handling it falls inside each iteration, unlike the
// benchmarks above, which build the EditMask once.
void BM_FormatMaskText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tk::FormatMaskText("999.999.999-99;0;_", "12345678901"));
}
BENCHMARK(BM_FormatMaskText);

// Typing into a masked edit on a shown form: key routing, dispatch, mask, change events.
void BM_TypeIntoMaskedEdit(benchmark::State& state) {
    tk::UseHeadless();
    auto* form = tk::Application().CreateForm<tk::TForm>("frmBench");
    auto* edit = form->Create<tk::TMaskEdit>("medFornecedor");
    edit->SetParent(form);
    edit->SetEditMask("99.999.999/9999-99;0;_");
    // TypeText names no target, so the edit has to be the active control for the characters to
    // reach it.
    form->SetActiveControl(edit);
    form->Show();
    for (auto _ : state) {
        // Empties the edit so that the next 14 characters start from the same state.
        edit->SetText("");
        tk::TypeText("12345678000190");
        benchmark::DoNotOptimize(edit->Text());
    }
    state.SetItemsProcessed(state.iterations() * 14);
    form->Free();
}
BENCHMARK(BM_TypeIntoMaskedEdit);

// Tab through a form of nested panels with enter/exit handlers.
void BM_TabThroughNestedPanels(benchmark::State& state) {
    tk::UseHeadless();
    auto* form = tk::Application().CreateForm<tk::TForm>("frmTabs");
    // The handlers hold this counter by reference, so the form is freed before the function
    // returns.
    int events = 0;
    for (int p = 0; p < 10; ++p) {
        auto* panel = form->Create<tk::TPanel>("pan" + std::to_string(p));
        panel->SetParent(form);
        panel->OnEnter = [&](tk::TObject*) { ++events; };
        panel->OnExit = [&](tk::TObject*) { ++events; };
        for (int e = 0; e < 5; ++e) {
            auto* edit = form->Create<tk::TEdit>("edt" + std::to_string(p) + "_" + std::to_string(e));
            edit->SetParent(panel);
            edit->OnExit = [&](tk::TObject*) { ++events; };
        }
    }
    form->Show();
    // One Tab per iteration, over 10 panels of 5 edits, 50 edits in total.
    for (auto _ : state) tk::PressKey(tk::VK_TAB);
    benchmark::DoNotOptimize(events);
    form->Free();
}
BENCHMARK(BM_TabThroughNestedPanels);

}  // namespace
