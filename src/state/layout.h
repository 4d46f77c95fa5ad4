// State-vector layouts of the four model variants. Every variant stores one
// block per species in the order below. Without a bottom-water box a block is
// the 100 layers; with the box it is the box value followed by the 100 layers.
// The derivative vector has the same order.
#ifndef DUVRIN_STATE_LAYOUT_H_
#define DUVRIN_STATE_LAYOUT_H_

#include "state/dimensions.h"
#include "state/profiles.h"

enum Species : int {
  kFdet,
  kSdet,
  kO2,
  kNo3,
  kNo2,
  kNh3,
  kOdu,
  kDic,
  kPo4,
  kFep,
  kCap,
  kPads,
  kMpbc,
  kMpbn,
  kChl,
  kEps,
  kPsiiin,
};

constexpr int kBaseSpecies = 12;
constexpr int kAllSpecies = 17;

using LayerProfile = double[kLayers];

// State and derivative profiles of each species, in block order.
constexpr LayerProfile CommonDuvrin::*kBaseState[kBaseSpecies] = {
    &CommonDuvrin::fdet, &CommonDuvrin::sdet, &CommonDuvrin::o2,
    &CommonDuvrin::no3,  &CommonDuvrin::no2,  &CommonDuvrin::nh3,
    &CommonDuvrin::odu,  &CommonDuvrin::dic,  &CommonDuvrin::po4,
    &CommonDuvrin::fep,  &CommonDuvrin::cap,  &CommonDuvrin::pads};
constexpr LayerProfile CommonDuvrin::*kBaseDerivative[kBaseSpecies] = {
    &CommonDuvrin::dfdet, &CommonDuvrin::dsdet, &CommonDuvrin::do2,
    &CommonDuvrin::dno3,  &CommonDuvrin::dno2,  &CommonDuvrin::dnh3,
    &CommonDuvrin::dodu,  &CommonDuvrin::ddic,  &CommonDuvrin::dpo4,
    &CommonDuvrin::dfep,  &CommonDuvrin::dcap,  &CommonDuvrin::dpads};
constexpr int kMicroalgalSpecies = kAllSpecies - kBaseSpecies;
constexpr LayerProfile CommonZortan::*kMicroalgalState[kMicroalgalSpecies] = {
    &CommonZortan::mpbc, &CommonZortan::mpbn, &CommonZortan::chl,
    &CommonZortan::eps, &CommonZortan::psiiin};
constexpr LayerProfile CommonZortan::*
    kMicroalgalDerivative[kMicroalgalSpecies] = {
        &CommonZortan::dmpbc, &CommonZortan::dmpbn, &CommonZortan::dchl,
        &CommonZortan::deps, &CommonZortan::dpsiiin};

// Block geometry of one variant; positions are 0-based indices into y/ydot.
struct StateLayout {
  int species;  // number of blocks
  bool box;     // first value of each block is the bottom-water box

  constexpr int stride() const { return box ? kLayers + 1 : kLayers; }
  constexpr int size() const { return species * stride(); }
  constexpr int layer(int block, int i) const {
    return block * stride() + (box ? 1 : 0) + i;
  }
  constexpr int boxvalue(int block) const { return block * stride(); }
};

// The layout of the variant with or without dynamic microalgae and the box.
template <bool kMicroalgae, bool kBox>
constexpr StateLayout kLayoutOf{kMicroalgae ? kAllSpecies : kBaseSpecies, kBox};

constexpr StateLayout kBrundexmodpLayout = kLayoutOf<false, false>;
constexpr StateLayout kBrundexmodbwLayout = kLayoutOf<false, true>;
constexpr StateLayout kZortanmodpLayout = kLayoutOf<true, false>;
constexpr StateLayout kZortanmodbwLayout = kLayoutOf<true, true>;

#endif  // DUVRIN_STATE_LAYOUT_H_
