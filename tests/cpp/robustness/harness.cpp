// Trials of hostile derivative calls. Each trial runs the initialisers with
// the drawn parameters and forcings and then, for each of several drawn states
// and output rooms, either
//   - a call with too little output room, which must raise "nout not large
//     enough" and leave every byte of the library's storage and of the
//     caller's arrays as it was, or
//   - two calls with the same inputs around a call with another state (the
//     previous one drawn) and the site's forcings, which must give the same
//     bits, write every element of ydot and of the
//     routine's part of yout, and nothing before, between or after them.
// The caller's arrays sit between guard values (NaNs with payloads that no
// model value carries); the sanitized build adds ASan's redzones around the
// library's own storage.
#include "robustness/harness.h"

#include <climits>
#include <cstring>
#include <limits>

#include "host/initialisers.h"
#include "state/mpboutputs.h"
#include "state/outputs.h"
#include "state/parameters.h"
#include "state/profiles.h"
#include "support/rstub.h"
#include "support/variants.h"

std::uint64_t ByteSource::next() {
  std::uint64_t value = 0;
  for (int b = 0; b < 8 && used_ < size_; ++b, ++used_) {
    value |= static_cast<std::uint64_t>(data_[used_]) << (8 * b);
  }
  return value;
}

namespace {

// Guard values on each side of every array handed to a routine.
constexpr int kGuard = 16;
// Two guard patterns, so that a routine that read the previous contents of
// ydot or yout would give different results in the two identical calls.
constexpr std::uint64_t kPatternA = 0x7ff80badf00dcafeULL;
constexpr std::uint64_t kPatternB = 0xfff8feedfacec0deULL;

double from_bits(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::uint64_t bits_of(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// A value in [0, 1) from the top 53 bits of a draw.
double unit(std::uint64_t r) {
  return static_cast<double>(r >> 11) * 0x1.0p-53;
}

ParameterVector site_parameters;
ForcingVector site_forcings;
double hostile(Source& source, double plausible) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::uint64_t r = source.next();
  switch (r % 20) {
    case 0:
      return 0.0;
    case 1:
      return -0.0;
    case 2:
      return -plausible;
    case 3:
      return plausible * 0x1.0p-1000;
    case 4:
      return std::numeric_limits<double>::denorm_min();
    case 5:
      return -std::numeric_limits<double>::denorm_min();
    case 6:
      return std::numeric_limits<double>::min();
    case 7:
      return 1e300;
    case 8:
      return -1e300;
    case 9:
      return std::numeric_limits<double>::max();
    case 10:
      return -std::numeric_limits<double>::max();
    case 11:
      return kInf;
    case 12:
      return -kInf;
    case 13:
      return std::numeric_limits<double>::quiet_NaN();
    case 14:  // a quiet NaN with a drawn payload
      return from_bits(0x7ff8000000000000ULL | (r >> 13));
    case 15:  // any bit pattern, signalling NaNs included
      return from_bits(source.next());
    case 16:
      return plausible * 0x1.0p+600;
    case 17:
      return (unit(source.next()) - 0.5) * 2e6;
    case 18:
      return 1.0;
    default:
      return -1.0;
  }
}

// Leaves the values plausible, spoils a few, about one in sixteen, or all.
void mutate(Source& source, double* values, int n) {
  switch (source.next() % 4) {
    case 0:
      return;
    case 1: {
      const int spoiled = 1 + static_cast<int>(source.next() % 8);
      for (int s = 0; s < spoiled; ++s) {
        const int i = static_cast<int>(source.next() % n);
        values[i] = hostile(source, values[i]);
      }
      return;
    }
    case 2:
      for (int i = 0; i < n; ++i) {
        if (source.next() % 16 == 0) values[i] = hostile(source, values[i]);
      }
      return;
    default:
      for (int i = 0; i < n; ++i) values[i] = hostile(source, values[i]);
  }
}

// Stored boundary codes: the five meaningful ones, values that round to them
// or just miss, the ends of the int range and beyond, and non-numbers.
double boundary_code(Source& source, double plausible) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double codes[] = {0.0,
                          1.0,
                          2.0,
                          3.0,
                          4.0,
                          5.0,
                          -1.0,
                          0.9,
                          1.9,
                          2.9,
                          3.9,
                          4.9,
                          -0.2,
                          -0.9,
                          2147483647.0,
                          2147483647.9,
                          -2147483648.0,
                          -2147483649.0,
                          1e300,
                          -1e300,
                          kInf,
                          -kInf,
                          std::numeric_limits<double>::quiet_NaN()};
  const std::uint64_t r = source.next();
  if (r % 2 == 0) return plausible;
  return codes[(r >> 1) % (sizeof codes / sizeof codes[0])];
}

// Output room: mostly enough (exactly or more), sometimes too little.
int draw_room(Source& source, int needed) {
  const std::uint64_t r = source.next();
  const int below[] = {needed - 1, needed - 1, 0,         -1,
                       INT_MIN,    1,          kBaseNout, kBaseNout - 1};
  switch (r % 10) {
    case 0:
      return below[(r >> 8) % 8];
    case 1:
    case 2:
    case 3:
    case 4:
      return needed;
    default:
      return needed + 1 + static_cast<int>((r >> 8) % 64);
  }
}

// An array of n values between guards, every element set to the pattern.
// Kept from call to call so that a trial allocates nothing.
class Guarded {
 public:
  void reset(int n, std::uint64_t pattern) {
    n_ = n;
    pattern_ = pattern;
    arena_.resize(n + 2 * kGuard);
    const double value = from_bits(pattern);
    for (double& d : arena_) std::memcpy(&d, &value, sizeof d);
  }
  void reset(const std::vector<double>& values, std::uint64_t pattern) {
    reset(static_cast<int>(values.size()), pattern);
    std::memcpy(data(), values.data(), values.size() * sizeof(double));
  }
  double* data() { return arena_.data() + kGuard; }
  const double* data() const { return arena_.data() + kGuard; }
  // Positions in [from, to), counted from the first element (the guards are
  // -kGuard .. -1 and n .. n + kGuard - 1), that no longer hold the pattern.
  int changed(int from, int to) const {
    int count = 0;
    for (int i = from; i < to; ++i) {
      if (bits_of(arena_[kGuard + i]) != pattern_) ++count;
    }
    return count;
  }
  int guards_changed() const {
    return changed(-kGuard, 0) + changed(n_, n_ + kGuard);
  }
  int unchanged(int from, int to) const {
    return (to - from) - changed(from, to);
  }

 private:
  int n_ = 0;
  std::uint64_t pattern_ = 0;
  std::vector<double> arena_;
};

using Bytes = std::vector<unsigned char>;

void add(Bytes& bytes, const void* p, std::size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  bytes.insert(bytes.end(), b, b + n);
}

// What a derivative call may only read.
Bytes read_only_storage() {
  Bytes bytes;
  add(bytes, &myparmsp, sizeof(myparmsp));
  add(bytes, &myforcsp, sizeof(myforcsp));
  add(bytes, &dimduvrin, sizeof(dimduvrin));
  add(bytes, myzero, sizeof(myzero));
  return bytes;
}

// Every storage area of the library.
Bytes all_storage() {
  Bytes bytes = read_only_storage();
  add(bytes, &myoutp, sizeof(myoutp));
  add(bytes, &myoutmpb, sizeof(myoutmpb));
  add(bytes, &commonduvrin, sizeof(commonduvrin));
  add(bytes, &commonzortan, sizeof(commonzortan));
  return bytes;
}

const char* variant_name(Variant v) {
  switch (v) {
    case Variant::kBrundexmodp:
      return "brundexmodp";
    case Variant::kBrundexmodbw:
      return "brundexmodbw";
    case Variant::kZortanmodp:
      return "zortanmodp";
    case Variant::kZortanmodbw:
      break;
  }
  return "zortanmodbw";
}

// One call through the registered routine; false with the message on an R
// error.
bool call(const VariantInfo& info, Guarded& y, Guarded& ydot, Guarded& yout,
          int room, std::string* error) {
  int neq = info.layout.size();
  double t = 0.0;
  int ip[2] = {room, 0};
  try {
    info.routine(&neq, &t, y.data(), ydot.data(), yout.data(), ip);
    return true;
  } catch (const RError& e) {
    *error = e.what();
    return false;
  }
}

// Checks of one call that ran: every element of the variant's ydot and yout
// written, nothing around them or in the input state, and none of the
// read-only storage.
void check_call(const char* which, const std::string& context,
                const VariantInfo& info, int room, const Guarded& y,
                const std::vector<double>& y_given, const Guarded& ydot,
                const Guarded& yout, const Bytes& read_only,
                TrialResult& result) {
  auto fail = [&](const std::string& what) {
    result.failures.push_back(context + ", " + which + " call: " + what);
  };
  const int n = info.layout.size();
  if (ydot.guards_changed() > 0) fail("wrote outside ydot");
  if (ydot.unchanged(0, n) > 0) fail("left elements of ydot unwritten");
  if (yout.guards_changed() > 0) fail("wrote outside the output room");
  if (yout.changed(info.nout, room) > 0) fail("wrote yout beyond its outputs");
  if (yout.unchanged(0, info.nout) > 0) fail("left outputs unwritten");
  if (y.guards_changed() > 0) fail("wrote outside y");
  if (std::memcmp(y.data(), y_given.data(), n * sizeof(double)) != 0) {
    fail("changed the state vector");
  }
  if (read_only_storage() != read_only) {
    fail("changed parameters, forcings, myzero or mpbdynamic");
  }
}

}  // namespace

void prepare_trials() {
  load_site(true);
  site_parameters = myparmsp;
  site_forcings = myforcsp;
}

// States drawn per parameter set.
constexpr int kStatesPerTrial = 8;

TrialResult run_trial(Source& source) {
  static Guarded y1, ydot1, yout1, y2, ydot2, yout2, y3, ydot3, yout3;
  TrialResult result;
  const Variant v = static_cast<Variant>(source.next() % 4);
  const VariantInfo info = variant_info(v);
  const bool microalgal_init = source.next() % 2 == 1;
  const std::string setting =
      std::string(variant_name(v)) + " after " +
      (microalgal_init ? "initzortanp" : "initbrundexp");

  staged_parameters = site_parameters;
  mutate(source, reinterpret_cast<double*>(&staged_parameters),
         kParameterCount);
  staged_parameters.bcupliquid =
      boundary_code(source, staged_parameters.bcupliquid);
  staged_parameters.bcdownliquid =
      boundary_code(source, staged_parameters.bcdownliquid);
  staged_forcings = site_forcings;
  mutate(source, reinterpret_cast<double*>(&staged_forcings), kForcingCount);
  if (microalgal_init) {
    initzortanp(&fill_parameters);
  } else {
    initbrundexp(&fill_parameters);
  }
  initforcp(&fill_forcings);
  if (std::memcmp(&myparmsp, &staged_parameters, sizeof(myparmsp)) != 0 ||
      std::memcmp(&myforcsp, &staged_forcings, sizeof(myforcsp)) != 0) {
    result.failures.push_back(
        setting + ": the initialisers did not store the values as given");
  }

  const int n = info.layout.size();
  std::vector<double> other = random_state(info.layout, source.next());
  for (int s = 0; s < kStatesPerTrial; ++s) {
    std::vector<double> y = random_state(info.layout, source.next());
    mutate(source, y.data(), n);
    const int room = draw_room(source, info.nout);
    const std::string context = setting + ", state " + std::to_string(s) +
                                ", nout = " + std::to_string(room);
    auto fail = [&](const std::string& what) {
      result.failures.push_back(context + ": " + what);
    };
    std::string error;

    if (room < info.nout) {
      const int allocated = room > 0 ? room : 0;
      const Bytes before = all_storage();
      y1.reset(y, kPatternA);
      ydot1.reset(n, kPatternA);
      yout1.reset(allocated, kPatternA);
      if (call(info, y1, ydot1, yout1, room, &error)) {
        fail("accepted too little output room");
      } else if (error != "nout not large enough") {
        fail("rejected with \"" + error + "\"");
      }
      ++result.rejections;
      if (all_storage() != before) fail("a rejected call changed storage");
      if (ydot1.changed(-kGuard, n + kGuard) > 0) {
        fail("a rejected call wrote ydot");
      }
      if (yout1.changed(-kGuard, allocated + kGuard) > 0) {
        fail("a rejected call wrote yout");
      }
      if (std::memcmp(y1.data(), y.data(), n * sizeof(double)) != 0 ||
          y1.guards_changed() > 0) {
        fail("a rejected call wrote y");
      }
      continue;
    }

    // The same inputs twice, another state in between, each call into
    // arrays holding another pattern.
    const Bytes read_only = read_only_storage();
    y1.reset(y, kPatternA);
    ydot1.reset(n, kPatternA);
    yout1.reset(room, kPatternA);
    y2.reset(other, kPatternB);
    ydot2.reset(n, kPatternB);
    yout2.reset(room, kPatternB);
    y3.reset(y, kPatternB);
    ydot3.reset(n, kPatternB);
    yout3.reset(room, kPatternB);
    if (!call(info, y1, ydot1, yout1, room, &error)) {
      fail("first call raised \"" + error + "\"");
      continue;
    }
    ++result.evaluations;
    check_call("first", context, info, room, y1, y, ydot1, yout1, read_only,
               result);
    myforcsp = site_forcings;  // the host rewrites the forcings per call
    const bool intervened = call(info, y2, ydot2, yout2, room, &error);
    myforcsp = staged_forcings;
    if (!intervened) {
      fail("intervening call raised \"" + error + "\"");
      continue;
    }
    ++result.evaluations;
    if (!call(info, y3, ydot3, yout3, room, &error)) {
      fail("repeated call raised \"" + error + "\"");
      continue;
    }
    ++result.evaluations;
    check_call("repeated", context, info, room, y3, y, ydot3, yout3, read_only,
               result);
    if (std::memcmp(ydot1.data(), ydot3.data(), n * sizeof(double)) != 0) {
      fail("the repeated call gave other derivatives");
    }
    if (std::memcmp(yout1.data(), yout3.data(), info.nout * sizeof(double)) !=
        0) {
      fail("the repeated call gave other outputs");
    }
    other = y;
  }
  return result;
}
