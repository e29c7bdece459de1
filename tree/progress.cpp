// The installed progress hook.
#include "progress.h"

namespace {
ProgressTextFn textHook = nullptr;
ProgressFractionFn fractionHook = nullptr;
} // namespace

// Either hook may be null; the matching progress call then does nothing, so passing two nulls
// silences progress.
void setProgressHook(ProgressTextFn text, ProgressFractionFn fraction) {
  textHook = text;
  fractionHook = fraction;
}

void progressText(const char* text) {
  if (textHook)
    textHook(text);
}

void progressFraction(float fraction) {
  if (fractionHook)
    fractionHook(fraction);
}
