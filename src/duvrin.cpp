// The DUVRIN model library is compiled from the folders host/, state/,
// transport/, biogeochem/ and microalgae/; configure lists their objects in
// Makevars. This file holds no code and is not compiled: R's package checks
// look for a source file at the top of src/.
