// Progress hook: long operations in the pipeline and the mesh code report a
// text and a fraction through these calls. The viewer installs its progress
// box here at start-up; with nothing installed the calls do nothing.
#pragma once

using ProgressTextFn = void (*)(const char* text);
using ProgressFractionFn = void (*)(float fraction);

void setProgressHook(ProgressTextFn text, ProgressFractionFn fraction);
void progressText(const char* text);
void progressFraction(float fraction);
