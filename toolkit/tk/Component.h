// TObject and TComponent: names, ownership, lookup and free notification.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tk {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
    virtual std::string_view ClassName() const { return "TObject"; }
};

enum TOperation { opInsert, opRemove };

// A component owns the components created with it as owner and destroys them
// (last created first) when it is destroyed. Ownership is separate from the
// visual parent of a control.
class TComponent : public TObject {
public:
    TComponent();
    ~TComponent() override;
    std::string_view ClassName() const override { return "TComponent"; }

    const std::string& Name() const { return name_; }
    // Names are identifiers, unique among the components of one owner.
    void SetName(const std::string& name);
    TComponent* Owner() const { return owner_; }
    long Tag() const { return tag_; }
    void SetTag(long tag) { tag_ = tag; }

    // Creates a component owned by this one. The pointer is non-owning; the
    // component lives until its owner is destroyed or it is freed.
    template <class T, class... A>
    T* Create(const std::string& name, A&&... args) {
        auto made = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = made.get();
        Adopt(std::move(made), name);
        return raw;
    }

    // Components owned by this one, in creation order.
    std::size_t ComponentCount() const { return components_.size(); }
    TComponent* Components(std::size_t index) const { return components_.at(index).get(); }
    // Case-insensitive lookup among the owned components; nullptr when absent.
    TComponent* FindComponent(std::string_view name) const;
    template <class T>
    T* Find(std::string_view name) const {
        return dynamic_cast<T*>(FindComponent(name));
    }

    // Destroys this component through its owner. Only for owned components.
    void Free();
    // Destroys every owned component, last created first.
    void DestroyComponents();
    // True while the destructor chain runs: no handler fires then.
    bool Destroying() const { return destroying_; }

    // Asks to be told (Notification opRemove) when `other` is destroyed.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

    // Token that expires when this component is destroyed.
    std::weak_ptr<const bool> Alive() const { return alive_; }

    // Runs once the most-derived constructor finished (the creation helpers call
    // it). Forms fire OnCreate from here.
    virtual void AfterConstruction() {}
    // Runs while the most-derived object is still whole, before its destructor
    // chain: the owner, Free and the deleter of MakeUnowned call it. From here
    // on no handler fires; forms destroy their components here, before the
    // members of a derived form that those components show.
    virtual void BeforeDestruction() { destroying_ = true; }

protected:
    // Told when an owned component or a free-notified one is removed.
    virtual void Notification(TComponent* component, TOperation operation);
    void BeginDestroy() { destroying_ = true; }

private:
    void Adopt(std::unique_ptr<TComponent> child, const std::string& name);
    void Unlink(TComponent* other);
    void CheckName(const std::string& name) const;

    std::string name_;
    TComponent* owner_ = nullptr;
    long tag_ = 0;
    bool destroying_ = false;
    std::vector<std::unique_ptr<TComponent>> components_;
    std::vector<TComponent*> freeNotifies_;
    std::shared_ptr<const bool> alive_;
};

// Creates a component owned by `owner` and returns a non-owning pointer.
template <class T, class... A>
T* Make(TComponent* owner, const std::string& name, A&&... args) {
    return owner->template Create<T>(name, std::forward<A>(args)...);
}

// Destroys a component the way its owner would: BeforeDestruction, then delete.
struct TComponentDeleter {
    void operator()(TComponent* component) const {
        component->BeforeDestruction();
        delete component;
    }
};
template <class T>
using TUnowned = std::unique_ptr<T, TComponentDeleter>;

// Creates a component without owner; the caller owns it.
template <class T, class... A>
TUnowned<T> MakeUnowned(const std::string& name, A&&... args) {
    TUnowned<T> made(new T(std::forward<A>(args)...));
    made->SetName(name);
    made->AfterConstruction();
    return made;
}

// True for names made of letters, digits and '_' that do not start with a digit.
bool IsValidIdent(std::string_view name);

}  // namespace tk
