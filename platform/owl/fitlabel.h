#pragma once

namespace owl {

class TWindow;

// Dialog units were measured for a narrower font than the one the labels are
// drawn in: a label whose text does not fit grows to the right, up to its
// parent's right edge, rather than lose words.
void FitLabelToText(TWindow& label);

}  // namespace owl
