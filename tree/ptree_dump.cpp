// Text dump of trees: one line per entry, "<prefix><key> <tTag> = <value>",
// nested namespaces under prefix + "::::::", namespace arrays under
// prefix + "++++". Every line ends with std::endl so dump lines and other
// trace lines keep their order.
#include "ptree.h"

namespace {

void putTagName(std::ostream& os, uint32_t tag) {
  if (tag < kTypeSlots && typeName[tag])
    os << typeName[tag];
  else
    os << "tag" << tag; // tags the reader accepted but that have no name
}

// The value text by the value's own tag; containers and empty nodes print nothing.
void putValue(std::ostream& os, const pnt& node) {
  switch (node.tag()) {
  case tChar:
    os.put(node.rChar());
    break;
  case tUchar:
    os.put(static_cast<char>(node.rUchar()));
    break;
  case tShort:
    os << node.rShort();
    break;
  case tUshort:
    os << node.rUshort();
    break;
  case tInt:
    os << node.rInt();
    break;
  case tUint:
    os << node.rUint();
    break;
  case tHalf:
    os << double(float(node.rHalf()));
    break;
  case tFloat:
    os << double(node.rFloat());
    break;
  case tDouble:
    os << node.rDouble();
    break;
  case tString:
    os << node.rString();
    break;
  case tArray: {
    const cArray& a = node.rCa();
    putTagName(os, a.elemTag);
    os << '[' << a.nz << "][" << a.ny << "][" << a.nx << ']';
    break;
  }
  default:
    break;
  }
}

} // namespace

void cNameSpace::dump(const std::string& prefix, std::ostream& os) const {
  for (const auto& [key, item] : items_) {
    os << prefix << key << " <";
    putTagName(os, item.declaredTag);
    os << "> = ";
    putValue(os, item.value);
    os << std::endl;
    if (item.declaredTag == tNameSpace)
      item.value.rNs().dump(prefix + "::::::", os);
    else if (item.declaredTag == tNameSpaceArray)
      item.value.rNsa().dump(prefix + "++++", os);
  }
}

void cNameSpaceArray::dump(const std::string& prefix, std::ostream& os) const {
  os << prefix << "size =" << items_.size() << std::endl;
  for (size_t i = 0; i < items_.size(); ++i) {
    os << prefix << '[' << i << ']' << std::endl;
    items_[i].rNs().dump(prefix, os);
  }
}
