#include "casement/url.hpp"
