#pragma once
// Objects, components and the event type that the forms bind to their methods.

#include "platform/sysutils.h"

#include <functional>
#include <memory>
#include <vector>

class TObject
{
public:
    virtual ~TObject();
};

using TNotifyEvent = std::function<void(TObject *Sender)>;

// Binds a method of an object as an event handler; the forms bind their
// components' events to their own methods with it.
template <class C, class... Args>
auto Handler(C *self, void (C::*method)(Args...))
{
    return [self, method](Args... args) { (self->*method)(std::forward<Args>(args)...); };
}

// A component is owned by another one, which destroys it (in reverse order of
// insertion) when it is destroyed itself.
class TComponent : public TObject
{
public:
    explicit TComponent(TComponent *AOwner);
    ~TComponent() override;
    TComponent(const TComponent &) = delete;
    TComponent &operator=(const TComponent &) = delete;

    TComponent *Owner() const { return m_owner; }

protected:
    // Destroys the owned components, newest first; a derived class whose
    // components need its own parts alive calls it from its destructor.
    void DestroyComponents();

private:
    TComponent *m_owner;
    std::vector<TComponent *> m_owned;
};
