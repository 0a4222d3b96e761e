#pragma once
// TImageList: pictures of one size, picked by index (the tray icon shows one).

#include "platform/classes.h"
#include "platform/ui/graphics.h"

#include <vector>

class TImageList : public TComponent
{
public:
    explicit TImageList(TComponent *AOwner);

    void SetSize(int width, int height);
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    void Add(const TIcon &icon);
    int Count() const { return static_cast<int>(m_images.size()); }
    TIcon Get(int index) const; // raises EInvalidOperation outside 0 .. Count() - 1

private:
    int m_width = 16;
    int m_height = 16;
    std::vector<TIcon> m_images;
};
