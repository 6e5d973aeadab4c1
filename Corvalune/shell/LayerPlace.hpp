#pragma once
// Where the compositor has put a layer surface, as far as its pointer events go. The surface's margins (its
// place) and its size are asked together; the compositor takes both with the next commit and answers with the
// size, and until then it reports the pointer relative to the surface's old place. So a place counts from the
// configure of the size asked with it; a new place at the size already on screen has nothing to wait for.

#include <cstddef>
#include <deque>

namespace corvalune::app {

class LayerPlace {
public:
    struct Box {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;

        bool contains(double px, double py) const { return px >= x && py >= y && px < x + width && py < y + height; }
        bool sameSize(const Box& other) const { return width == other.width && height == other.height; }
    };

    void asked(const Box& box)
    {
        if (!known_ || box.sameSize(applied_)) {
            if (known_ && box.sameSize(applied_)) previous_ = applied_;
            applied_ = box;
            known_ = true;
            pending_.clear();
            return;
        }
        pending_.push_back(box);
        if (pending_.size() > maxPending) pending_.pop_front();
    }

    // The compositor gave the surface this size: the newest place asked with it is where the surface is.
    void configured(int width, int height)
    {
        for (std::size_t i = pending_.size(); i-- > 0;) {
            if (pending_[i].width != width || pending_[i].height != height) continue;
            previous_ = applied_;
            applied_ = pending_[i];
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return;
        }
    }

    Box applied() const { return applied_; }

    // Whether the surface's own change could have taken it from under a pointer resting at (px, py): the
    // compositor moves the surface when it takes the new margins but shows the new size only once it is drawn,
    // and meanwhile the surface at its new place, still at its old size, may miss the pointer that both the
    // old and the new surface cover. A leave anywhere else is the pointer's own.
    bool changeUncovers(double px, double py) const
    {
        const Box& next = pending_.empty() ? applied_ : pending_.back();
        const Box& before = pending_.empty() ? previous_ : applied_;
        const Box between{next.x, next.y, before.width, before.height};
        return next.contains(px, py) && !between.contains(px, py);
    }

private:
    static constexpr std::size_t maxPending = 8;
    bool known_ = false;
    Box applied_;
    Box previous_;
    std::deque<Box> pending_;
};

} // namespace corvalune::app
