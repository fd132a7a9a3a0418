// Placeholder until this unit lands; replaced by its implementation.
namespace qkyt::tools {}
