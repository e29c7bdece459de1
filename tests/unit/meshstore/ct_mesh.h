// The real head CT's surface as the mesh store receives it: the sample series
// read by the DICOM reader step and replayed into the marching-cubes step at
// one level. A missing series throws as test_data.h does, naming its folder;
// errors of the read are thrown as texts.
#pragma once

#include "cpu_xcreate.h"
#include "dicom_reader.h"
#include "test_data.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// thresh 300 (bone) gives the skull, about 670,000 triangles.
inline pnt headCtSurface(int thresh) {
  const std::string directory = sampleDicom("ct_head");
  pnt end = pnt::make(tNameSpace);
  struct Recorder : cChain {
    void event(pnt& record) override { records.push_back(record); }
    std::vector<pnt> records;
  } series;
  std::ostringstream chatter;
  std::streambuf* console = std::cout.rdbuf(chatter.rdbuf());
  try {
    pnt request = pnt::make(tNameSpace);
    request.add("eventType", steps::EVENT_HEAD);
    request.add("filename", directory);
    {
      DicomReader1 reader;
      reader.setNext(&series);
      reader.event(request);
    }
    pnt& header = series.records.front();
    for (const auto& [key, value] :
         {std::pair{"thresh", thresh}, {"startImage", 0}, {"zReduction", 1}}) {
      header.add(key, value, false);
      header[key].rInt() = value;
    }
    end.add("eventType", steps::EVENT_END);
    std::unique_ptr<cChain> step(create_cxcreate());
    for (size_t i = 0; i + 1 < series.records.size(); ++i)
      step->event(series.records[i]);
    step->event(end);
  } catch (...) {
    std::cout.rdbuf(console);
    throw;
  }
  std::cout.rdbuf(console);
  end.erase("eventType", false);
  return end;
}
