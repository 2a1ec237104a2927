#pragma once
// Everything learnt from one Live Set. The reader fills it, resolution
// completes its sample and preset references, and the scanner writes it to the
// library and drops it. Plain data: records refer to each other only by their
// positions in the lists of `ProjectModel`, and every such position is valid.

#include <deque>
#include <vector>

#include "als_core/model/clip.hpp"
#include "als_core/model/device.hpp"
#include "als_core/model/file_ref.hpp"
#include "als_core/model/issue.hpp"
#include "als_core/model/key.hpp"
#include "als_core/model/resolution.hpp"
#include "als_core/model/sample_use.hpp"
#include "als_core/model/set_info.hpp"
#include "als_core/model/track.hpp"
#include "als_core/version.hpp"

namespace als_core::model {

struct ProjectModel {
  SourceInfo source;             // the file that was read
  SetInfo set;                   // set-wide settings
  version::LiveVersion version;  // the root element's version attributes
  std::vector<Track> tracks;     // document order; tracks[i].idx == i
  // The reader builds the three lists below in place while reading; their
  // entries are large and never move once built (a vector would move every
  // one again as it grows).
  std::deque<Device> devices;   // document order of the device elements, nested included
  std::deque<Clip> clips;       // document order of the clip elements
  std::deque<SampleUse> sample_uses;  // in the order the references close
  std::vector<Issue> issues;     // problems that did not stop the reading
  MidiSummary midi;

  bool operator==(const ProjectModel&) const = default;
};

}  // namespace als_core::model
