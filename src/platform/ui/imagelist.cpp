/*
 * Keeps pictures in the order they were added and returns copies by index, raising outside the
 * range; the size is only stored and scales nothing.
 */
#include "platform/ui/imagelist.h"

TImageList::TImageList(TComponent *AOwner) : TComponent(AOwner) {}

void TImageList::SetSize(int width, int height)
{
    m_width = width;
    m_height = height;
}

void TImageList::Add(const TIcon &icon) { m_images.push_back(icon); }

TIcon TImageList::Get(int index) const
{
    if (index < 0 || index >= Count())
        throw EInvalidOperation(QStringLiteral("Image list index out of bounds (%1)").arg(index));
    return m_images[static_cast<size_t>(index)];
}
