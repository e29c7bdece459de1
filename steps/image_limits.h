// The largest image a volume takes, shared by the storage that refuses larger
// ones and the reader that refuses to inflate them.
#pragma once

constexpr int kMaxImageSide = 8192;
