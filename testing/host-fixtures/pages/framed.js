// Reports that a host page's script ran, and where (a test shows whether
// another page could frame it).
console.log('VEXLORIN-TEST framed ' + JSON.stringify(window.top === window ? 'top' : 'frame'));
