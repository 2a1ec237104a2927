/** The most characters the core reads of a search or a list filter; a field holds no more. */
export const SEARCH_TEXT_MAX = 200;
