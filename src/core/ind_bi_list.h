#ifndef SULVEX_CORE_IND_BI_LIST_H_
#define SULVEX_CORE_IND_BI_LIST_H_

// The ordered, owning, append-only list of every configured collection. Elements are linked
// intrusively; the list owns its values and deletes them (through their own destructors) when
// it is cleared or destroyed. Walk it with an ElemPtr cursor, first to last.

class TAbstractList {
 public:
  struct AbstractElem {
    AbstractElem* prev = nullptr;
    AbstractElem* next = nullptr;
    virtual ~AbstractElem() = default;
  };
};

template <typename T>
class IndBiList {
 public:
  struct Elem : TAbstractList::AbstractElem {
    bool owns_value = true;
    T* value = nullptr;
    ~Elem() override {
      if (owns_value) delete value;
    }
  };

  // A cursor: null at the end of the list.
  class ElemPtr {
   public:
    ElemPtr() = default;
    explicit ElemPtr(Elem* e) : e_(e) {}
    bool AtEnd() const { return e_ == nullptr || e_->value == nullptr; }
    void Advance() { e_ = e_ ? static_cast<Elem*>(e_->next) : nullptr; }
    T* Value() const { return e_ ? e_->value : nullptr; }
    T* operator->() const { return Value(); }
    T& operator*() const { return *Value(); }

   private:
    Elem* e_ = nullptr;
  };

  IndBiList() = default;
  ~IndBiList() { Clear(); }
  IndBiList(const IndBiList&) = delete;
  IndBiList& operator=(const IndBiList&) = delete;

  // Takes ownership of value and links it at the tail.
  void Append(T* value) {
    Elem* e = new Elem;
    e->value = value;
    e->prev = last_;
    if (last_) last_->next = e; else first_ = e;
    last_ = e;
  }
  void Clear() {
    while (first_) {
      Elem* e = first_;
      first_ = static_cast<Elem*>(e->next);
      delete e;
    }
    last_ = nullptr;
  }
  bool Empty() const { return first_ == nullptr; }
  ElemPtr First() const { return ElemPtr(first_); }
  T* Last() const { return last_ ? last_->value : nullptr; }

  // Range-for over the values, stopping at the end or at an element without a value.
  class Iter {
   public:
    explicit Iter(ElemPtr p) : p_(p) {}
    T* operator*() const { return p_.Value(); }
    Iter& operator++() { p_.Advance(); return *this; }
    bool operator!=(const Iter& o) const { return !(p_.AtEnd() && o.p_.AtEnd()); }
   private:
    ElemPtr p_;
  };
  Iter begin() const { return Iter(First()); }
  Iter end() const { return Iter(ElemPtr()); }

 private:
  Elem* first_ = nullptr;
  Elem* last_ = nullptr;
};

#endif  // SULVEX_CORE_IND_BI_LIST_H_
