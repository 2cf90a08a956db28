/*
 * Keeps the ownership tree: an owner holds its children through unique_ptr, names them uniquely
 * among siblings without regard to case, and destroys them. A child comes in through Adopt and
 * goes out through Free or the owner's own destruction; either way the owner hears opRemove while
 * the child is still alive. Separately, freeNotifies_ holds non-owning links, stored on both
 * sides, so that whichever component dies first can tell the other.
 */
#include "tk/Component.h"

#include "base/Text.h"

#include <algorithm>
#include <cctype>

#include "tk/Exceptions.h"

namespace tk {

// "Btn_1" passes, "1Btn" and "" do not. The casts matter because isdigit and isalnum are undefined
// for negative char values.
bool IsValidIdent(std::string_view name) {
    if (name.empty()) return false;
    if (std::isdigit(static_cast<unsigned char>(name.front()))) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

TComponent::TComponent() : alive_(std::make_shared<const bool>(true)) {}

TComponent::~TComponent() {
    destroying_ = true;
    DestroyComponents();
    // Tell the components that asked, and forget them; they only compare the pointer.
    const auto notifies = std::move(freeNotifies_);
    // The loop walks a local list, so a Notification override may call RemoveFreeNotification on
    // this object without upsetting it.
    for (TComponent* other : notifies) {
        other->Unlink(this);
        other->Notification(this, opRemove);
    }
}

// Any number of siblings may be unnamed. The component skips itself, so changing only the case,
// "edit1" to "Edit1", is accepted.
void TComponent::CheckName(const std::string& name) const {
    if (name.empty()) return;
    if (!IsValidIdent(name)) throw EComponentError("Nome de componente inválido: '" + name + "'.");
    if (owner_) {
        for (const auto& sibling : owner_->components_) {
            if (sibling.get() != this && base::EqualsNoCase(sibling->name_, name))
                throw EComponentError("Já existe um componente chamado '" + name + "'.");
        }
    }
}

void TComponent::SetName(const std::string& name) {
    if (name == name_) return;
    CheckName(name);
    name_ = name;
}

// Both name checks come before any change, so a rejected child leaves the owner as it was.
void TComponent::Adopt(std::unique_ptr<TComponent> child, const std::string& name) {
    if (!name.empty()) {
        if (!IsValidIdent(name)) throw EComponentError("Nome de componente inválido: '" + name + "'.");
        if (FindComponent(name)) throw EComponentError("Já existe um componente chamado '" + name + "'.");
    }
    child->name_ = name;
    child->owner_ = this;
    TComponent* raw = child.get();
    components_.push_back(std::move(child));
    try {
        // Runs with name, owner and list entry in place, so overrides can use them. If it throws,
        // Free takes the child out again.
        raw->AfterConstruction();
    } catch (...) {
        raw->Free();
        throw;
    }
}

TComponent* TComponent::FindComponent(std::string_view name) const {
    if (name.empty()) return nullptr;
    for (const auto& c : components_)
        if (base::EqualsNoCase(c->name_, name)) return c.get();
    return nullptr;
}

void TComponent::Free() {
    if (!owner_) throw EComponentError("O componente '" + name_ + "' não tem dono; destrua-o pelo seu ponteiro.");
    TComponent* owner = owner_;
    auto it = std::find_if(owner->components_.begin(), owner->components_.end(),
                           [this](const auto& p) { return p.get() == this; });
    // Reached when Free is called from inside the owner's opRemove notification: the entry is
    // already out of the list and the removal under way finishes the job.
    if (it == owner->components_.end()) return;
    std::unique_ptr<TComponent> self = std::move(*it);
    owner->components_.erase(it);
    owner->Notification(this, opRemove);
    self->owner_ = nullptr;
    self->BeforeDestruction();
    self.reset();
}

// Destroys the newest child first and looks at the list afresh each round, since notifications may
// change it.
void TComponent::DestroyComponents() {
    while (!components_.empty()) {
        std::unique_ptr<TComponent> last = std::move(components_.back());
        components_.pop_back();
        Notification(last.get(), opRemove);
        last->owner_ = nullptr;
        last->BeforeDestruction();
        last.reset();
    }
}

void TComponent::FreeNotification(TComponent* other) {
    if (!other || other == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end())
        freeNotifies_.push_back(other);
    if (std::find(other->freeNotifies_.begin(), other->freeNotifies_.end(), this) == other->freeNotifies_.end())
        other->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
    if (!other) return;
    Unlink(other);
    other->Unlink(this);
}

void TComponent::Unlink(TComponent* other) {
    freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), other), freeNotifies_.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

}  // namespace tk
