#pragma once
// Listener lists whose subscriptions are handles: disposing the handle (or
// destroying it) ends the subscription, even after the signal itself is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace telvo::kit {

/// Ends a subscription when disposed or destroyed. Move-only.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> dispose) : dispose_(std::move(dispose)) {}
  Subscription(Subscription&& o) noexcept : dispose_(std::exchange(o.dispose_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      dispose();
      dispose_ = std::exchange(o.dispose_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { dispose(); }
  void dispose() {
    if (auto d = std::exchange(dispose_, nullptr)) d();
  }
  /// Keeps the listener for the life of the signal.
  void detach() { dispose_ = nullptr; }

 private:
  std::function<void()> dispose_;
};

template <typename Fn>
class Signal {
 public:
  Signal() : state_(std::make_shared<State>()) {}

  [[nodiscard]] Subscription subscribe(Fn fn) {
    const auto id = ++state_->nextId;
    state_->listeners.push_back({id, std::make_shared<Fn>(std::move(fn))});
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id] {
      if (auto s = weak.lock()) std::erase_if(s->listeners, [id](const auto& l) { return l.first == id; });
    });
  }

  /// Calls every listener subscribed when the emission starts; listeners may
  /// subscribe or unsubscribe while it runs.
  template <typename... Args>
  void emit(Args&&... args) const {
    const auto snapshot = state_->listeners;
    for (const auto& l : snapshot) (*l.second)(args...);
  }

  /// Like emit, but stops at the first listener that returns false.
  template <typename... Args>
  bool emitUntilFalse(Args&&... args) const {
    const auto snapshot = state_->listeners;
    for (const auto& l : snapshot) {
      if (!(*l.second)(args...)) return false;
    }
    return true;
  }

  bool empty() const { return state_->listeners.empty(); }

 private:
  struct State {
    std::uint64_t nextId = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<Fn>>> listeners;
  };
  std::shared_ptr<State> state_;
};

}  // namespace telvo::kit
