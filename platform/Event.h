#pragma once
// Events are handlers bound to an owner, taking the sender as their only argument.
// An unassigned event is not raised: callers test it before calling.
#include <functional>

class TObject {
public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject *Sender)>;

inline void Raise(const TNotifyEvent &event, TObject *sender) {
  if (event)
    event(sender);
}
