// The images of a series that a volume takes: those of its most common size.
#include "series_images.h"

#include <map>
#include <optional>
#include <tuple>
#include <utility>

SeriesImages imagesOfTheCommonSize(cNameSpaceArray& images) {
  using Size = std::pair<int, int>;
  std::vector<std::optional<Size>> sizes;
  std::map<Size, size_t> counts;
  for (size_t i = 0; i < images.size(); ++i) {
    pnt& image = images[i];
    sizes.push_back(image.exists("imageW") && image.exists("imageH")
                        ? std::optional<Size>({image["imageW"].rInt(), image["imageH"].rInt()})
                        : std::nullopt);
    if (sizes.back())
      ++counts[*sizes.back()];
  }
  SeriesImages series;
  std::optional<Size> common;
  for (const std::optional<Size>& size : sizes) // the earliest of the most common sizes
    if (size && (!common || counts[*size] > counts[*common]))
      common = size;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (!sizes[i] || sizes[i] == common)
      series.kept.push_back(i);
    else
      series.skipped.push_back({i, sizes[i]->first, sizes[i]->second});
  }
  if (common)
    std::tie(series.width, series.height) = *common;
  return series;
}
