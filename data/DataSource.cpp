/*
 * Relays a data set's events to the links of its controls, then to the optional callbacks. Events
 * arrive through Deliver: state events go to UpdateState, which compares State() with the last
 * announced state_, and the others fan out over links_. Sources and links hold plain pointers to
 * each other, so each destructor clears the other side's.
 */
#include "data/DataSource.h"

#include <algorithm>

namespace data {

namespace {
// Same order as TDataSet::Event, whose values reach Deliver as ints.
enum : int { kState, kDataSet, kScroll, kField, kUpdate };
}

TDataSource::TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }

TDataSource::~TDataSource() {
    if (dataSet_) dataSet_->DetachSource(this);
    links_.Each([](TDataLink* l) { l->source_ = nullptr; });
}

void TDataSource::SetDataSet(TDataSet* ds) {
    if (ds == dataSet_) return;
    if (dataSet_) dataSet_->DetachSource(this);
    dataSet_ = ds;
    if (dataSet_) dataSet_->AttachSource(this);
    // Forced, because swapping one browsing set for another leaves the state equal.
    UpdateState(true);
}

void TDataSource::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    UpdateState();
}

TDataSetState TDataSource::State() const { return (enabled_ && dataSet_) ? dataSet_->State() : dsInactive; }

// linksChanged: the data behind the source changed even if the state did not.
void TDataSource::UpdateState(bool linksChanged) {
    const TDataSetState now = State();
    if (now == state_) {
        if (linksChanged) links_.Each([](TDataLink* l) { l->ActiveChanged(); });
        return;
    }
    // dsBrowse to dsEdit gives false, so links get only StateChanged; dsInactive to dsBrowse gives
    // true.
    const bool activeChanged = linksChanged || (now == dsInactive) != (state_ == dsInactive);
    // Stored before the callbacks, so a nested UpdateState() sees no change and returns.
    state_ = now;
    links_.Each([&](TDataLink* l) {
        if (activeChanged) l->ActiveChanged();
        l->StateChanged();
    });
    if (OnStateChange) OnStateChange(*this);
}

void TDataSource::Deliver(int event, TField* field) {
    if (event == kState) {
        UpdateState();
        return;
    }
    // State events skip this check, since disabling must itself be announced as dsInactive.
    if (!enabled_) return;
    links_.Each([&](TDataLink* l) {
        switch (event) {
            case kDataSet: l->DataSetChanged(); break;
            case kScroll: l->DataSetScrolled(); break;
            case kField: l->RecordChanged(field); break;
            case kUpdate: l->UpdateData(); break;
            default: break;
        }
    });
    if (event != kUpdate && OnDataChange) OnDataChange(*this, field);
}

bool TDataSource::FocusControl(TField& field) {
    if (!enabled_) return false;
    return links_.Any([&](TDataLink* l) { return l->FocusControl(field); });
}

void TDataSource::AttachLink(TDataLink* l) { links_.Attach(l); }

void TDataSource::DetachLink(TDataLink* l) { links_.Detach(l); }

TDataLink::~TDataLink() {
    if (source_) source_->DetachLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == source_) return;
    if (source_) source_->DetachLink(this);
    source_ = source;
    if (source_) source_->AttachLink(this);
    // Also runs for a null source, when Active() is already false.
    ActiveChanged();
}

}  // namespace data
