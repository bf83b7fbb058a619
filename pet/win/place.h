#pragma once
// Where a desktop pet of the suite starts. The hub, hx-remind and hx-todo
// each have one, all at home in the screen's bottom-right corner; a pet that
// starts at its default place finds the others by their window classes and
// takes the next free spot instead of covering one of them.
#include <windows.h>

#include <vector>

#include "pet/geom.h"

namespace hx::pet {

// The window classes of the suite's pets.
inline constexpr const wchar_t* kSuitePetClasses[] = {L"HexiuBoxPet", L"HexiuRemindPet", L"HexiuTodoPet"};
// The pets this folder draws (hx-todo draws its own): each passes, now and
// then, the windows above it that do not change what the screen shows.
inline constexpr const wchar_t* kRisingPetClasses[] = {L"HexiuBoxPet", L"HexiuRemindPet"};
// Physical pixels kept free between two pets.
inline constexpr int kPetGap = 8;

// Held from choosing a place until the pet's window stands there, so pets
// starting at the same moment see each other. It waits at most a few
// seconds for another program's pet and goes on without it then.
class PetPlaceLock {
 public:
  PetPlaceLock();
  ~PetPlaceLock();
  PetPlaceLock(const PetPlaceLock&) = delete;
  PetPlaceLock& operator=(const PetPlaceLock&) = delete;
  // Lets go before the end of the scope (the window stands).
  void release();

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// The screen rectangles of the suite's pet windows that exist now, shown or
// hidden (a hidden pet comes back at its place).
std::vector<Rect> suitePetRects();
// The free spot on the primary screen for a pet of w × h physical pixels
// wanting the physical place want (freePetSpot).
Point freePetSpotOnScreen(Point want, int w, int h);

}  // namespace hx::pet
