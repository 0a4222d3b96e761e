/*
 * Keeps the ownership tree: a component joins its owner's list when constructed, and destroys its
 * own list before leaving that one.
 */
#include "platform/classes.h"

#include <algorithm>

TObject::~TObject() = default;

TComponent::TComponent(TComponent *AOwner) : m_owner(AOwner)
{
    if (m_owner)
        m_owner->m_owned.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (m_owner) {
        auto &siblings = m_owner->m_owned;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

void TComponent::DestroyComponents()
{
    while (!m_owned.empty()) {
        TComponent *last = m_owned.back();
        // Unlinked before the delete, so the child's destructor does not search this list.
        m_owned.pop_back();
        last->m_owner = nullptr;
        delete last;
    }
}
