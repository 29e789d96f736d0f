/*
 * Wraps a DecodeOwner in a named capsule that deletes it when the capsule is freed, and reads it
 * back by the same name.
 */
#include "lib/decode_owner.hpp"

namespace mervane::py {
namespace {

constexpr const char* kOwnerName = "mervane decoded values";

void free_owner(PyObject* capsule) {
  delete static_cast<DecodeOwner*>(PyCapsule_GetPointer(capsule, kOwnerName));
}

}  // namespace

PyObject* wrap_owner(std::unique_ptr<DecodeOwner> owner) {
  PyObject* capsule = PyCapsule_New(owner.get(), kOwnerName, free_owner);
  // Ownership passes to the capsule only once it exists; on failure the unique_ptr deletes the
  // owner.
  if (capsule != nullptr) owner.release();
  return capsule;
}

const DecodeOwner& owner_of(PyObject* capsule) {
  return *static_cast<const DecodeOwner*>(PyCapsule_GetPointer(capsule, kOwnerName));
}

}  // namespace mervane::py
