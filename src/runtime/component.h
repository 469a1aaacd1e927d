// Common bases: every event carries its sender as a TObject.
#pragma once

namespace zv {

class TObject {
  public:
    virtual ~TObject() = default;
};

// Base of the media components (logger, probe, player, encoder).
class TFFBaseComponent : public TObject {
  public:
    explicit TFFBaseComponent(TObject* owner = nullptr) : owner_(owner) {}
    TObject* Owner() const { return owner_; }

  private:
    TObject* owner_;
};

}  // namespace zv
