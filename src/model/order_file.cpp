// Order files: a text listing of the five solution blocks that a user may edit and read back.
// Lines are taken at most 79 characters at a time, so an over-long line reads as several. A
// read that fails leaves the order untouched: the new list is built aside and swapped in.
#include <new>
#include <utility>

#include "base/file_io.h"
#include "model/order.h"

namespace tarvolen::model {
namespace {

constexpr std::string_view kOrderFileHeader = "Kesta Order File";
constexpr std::string_view kBlockLine = "Equation block";
constexpr std::size_t kLineChunk = 79;

std::size_t Index(int i) {
  return static_cast<std::size_t>(i);
}

// Hands out the text a line at a time, at most kLineChunk characters of it, without the line
// end.
class LineChunks {
 public:
  explicit LineChunks(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) {
      return false;
    }
    std::string_view rest = text_.substr(pos_, kLineChunk);
    const std::size_t newline = rest.find('\n');
    if (newline != std::string_view::npos) {
      rest = rest.substr(0, newline + 1);
    }
    pos_ += rest.size();
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) {
      rest.remove_suffix(1);
    }
    line = rest;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::string_view FirstWord(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const std::size_t begin = line.find_first_not_of(kBlanks);
  if (begin == std::string_view::npos) {
    return {};
  }
  line.remove_prefix(begin);
  return line.substr(0, line.find_first_of(kBlanks));
}

// The list being read, checked against the current order list.
class OrderReader {
 public:
  OrderReader(const ModelOrder& order, const VariableLookup& lookup)
      : order_(order), lookup_(lookup), listed_(Index(order.n_vars)) {
    const auto& entries = order.order.entries;
    position_of_.assign(Index(order.n_vars), CodePosition{-1, -1});
    for (const OrderList::Entry& e : entries) {
      if (e.var < 0) {
        end_of_code_ = e.position;
      } else if (e.var < order.n_vars) {
        position_of_[Index(e.var)] = e.position;
      }
    }
    read_.reserve(entries.size());
  }

  OrderFileStatus Read(LineChunks& lines) {
    std::string_view line;
    OrderFileStatus result = OrderFileStatus::kOk;
    while (lines.Next(line)) {
      if (line.starts_with(kBlockLine)) {
        if (++blocks_ > kBlockCount) {
          return OrderFileStatus::kRejected;
        }
        read_.push_back({-1, end_of_code_});
        continue;
      }
      const std::string_view name = FirstWord(line);
      if (!name.empty()) {
        const OrderFileStatus status = Add(name);
        if (status == OrderFileStatus::kDuplicate) {
          result = status;
        } else if (status != OrderFileStatus::kOk) {
          return status;
        }
      }
    }
    for (; blocks_ <= kBlockCount; ++blocks_) {
      read_.push_back({-1, end_of_code_});
    }
    // Every equation of the current order must be listed: the list read replaces the whole
    // order, and an equation left out would silently never be evaluated.
    for (int v = 0; v < order_.n_vars; ++v) {
      if (position_of_[Index(v)].block >= 0 && !listed_[Index(v)]) {
        return OrderFileStatus::kRejected;
      }
    }
    return result;
  }

  std::vector<OrderList::Entry>& entries() { return read_; }

 private:
  OrderFileStatus Add(std::string_view name) {
    const int v = lookup_(name);
    if (v < 0 || v >= order_.n_vars) {
      return OrderFileStatus::kNotAVariable;
    }
    if (listed_[Index(v)]) {
      return OrderFileStatus::kDuplicate;
    }
    listed_[Index(v)] = true;
    if (position_of_[Index(v)].block < 0) {
      return OrderFileStatus::kRejected;
    }
    read_.push_back({v, position_of_[Index(v)]});
    return OrderFileStatus::kOk;
  }

  const ModelOrder& order_;
  const VariableLookup& lookup_;
  std::vector<bool> listed_;
  std::vector<CodePosition> position_of_;  // per variable: its entry's position, or block -1
  CodePosition end_of_code_;
  std::vector<OrderList::Entry> read_;
  int blocks_ = 1;  // the block being read, from 1
};

}  // namespace

std::string OrderFileText(const ModelOrder& order, std::span<const std::string> names) {
  std::string text(kOrderFileHeader);
  text += '\n';
  int block = 0;
  auto block_line = [&] {
    text.append(kBlockLine).append(" ").append(kBlockNames[block]).append("\n");
  };
  block_line();
  for (const OrderList::Entry& e : order.order.entries) {
    if (e.var >= 0) {
      if (Index(e.var) < names.size()) {
        text += names[Index(e.var)];
      } else {
        text.append("#").append(std::to_string(e.var));
      }
      text += '\n';
    } else if (++block < kBlockCount) {
      block_line();
    } else {
      break;
    }
  }
  return text;
}

OrderFileStatus ParseOrderFile(std::string_view text,
                               const VariableLookup& lookup,
                               ModelOrder& order) {
  try {
    LineChunks lines(text);
    std::string_view line;
    if (!lines.Next(line) || !line.starts_with(kOrderFileHeader) || !lines.Next(line) ||
        !line.starts_with(kBlockLine)) {
      return OrderFileStatus::kRejected;
    }
    OrderReader reader(order, lookup);
    const OrderFileStatus status = reader.Read(lines);
    if (status == OrderFileStatus::kOk) {
      std::swap(order.order.entries, reader.entries());
      try {
        RefreshBlocks(order);
      } catch (const std::bad_alloc&) {
        std::swap(order.order.entries, reader.entries());
        throw;
      }
    }
    return status;
  } catch (const std::bad_alloc&) {
    return OrderFileStatus::kOutOfMemory;
  }
}

OrderFileStatus SaveOrderFile(const ModelOrder& order,
                              std::span<const std::string> names,
                              const std::string& path) {
  try {
    return WriteWholeFile(path, OrderFileText(order, names)) == FileResult::kOk
               ? OrderFileStatus::kOk
               : OrderFileStatus::kRejected;
  } catch (const std::bad_alloc&) {
    return OrderFileStatus::kOutOfMemory;
  }
}

OrderFileStatus ReadOrderFile(ModelOrder& order,
                              const VariableLookup& lookup,
                              const std::string& path) {
  try {
    std::string text;
    if (ReadWholeFile(path, text) != FileResult::kOk) {
      return OrderFileStatus::kRejected;
    }
    return ParseOrderFile(text, lookup, order);
  } catch (const std::bad_alloc&) {
    return OrderFileStatus::kOutOfMemory;
  }
}

}  // namespace tarvolen::model
