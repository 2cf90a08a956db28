#pragma once
// The listeners of a data set or a data source, told in turn. A listener may
// detach itself or others while they are told: a turn goes over the listeners
// present when it began and skips those detached meanwhile; one attached
// meanwhile hears from the next turn on.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace data {

template <class T>
class TListeners {
public:
    void Attach(T* listener) { items_.push_back(listener); }

    void Detach(T* listener) {
        const auto it = std::find(items_.begin(), items_.end(), listener);
        if (it == items_.end()) return;
        if (turns_ > 0) *it = nullptr;  // a turn is walking the list: keep the places
        else items_.erase(it);
    }

    // Tells each listener in turn.
    template <class F>
    void Each(F&& tell) {
        Turn turn(*this);
        for (std::size_t i = 0, n = items_.size(); i < n; ++i)
            if (T* l = items_[i]) tell(l);
    }

    // Tells the listeners in turn until one answers true; true then.
    template <class F>
    bool Any(F&& ask) {
        Turn turn(*this);
        for (std::size_t i = 0, n = items_.size(); i < n; ++i)
            if (T* l = items_[i]; l && ask(l)) return true;
        return false;
    }

private:
    struct Turn {
        explicit Turn(TListeners& list) : list_(list) { ++list_.turns_; }
        ~Turn() {
            if (--list_.turns_ == 0)
                list_.items_.erase(std::remove(list_.items_.begin(), list_.items_.end(), nullptr), list_.items_.end());
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        TListeners& list_;
    };

    std::vector<T*> items_;
    int turns_ = 0;
};

}  // namespace data
